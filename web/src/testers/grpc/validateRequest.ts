import Ajv, { type ValidateFunction } from 'ajv';
import addFormats from 'ajv-formats';

let ajv: Ajv | undefined;
const compiled = new WeakMap<object, ValidateFunction>();

// One validator instance for the page; each schema is compiled once.
function validatorFor(schema: object): ValidateFunction {
  ajv ??= addFormats(new Ajv({ allErrors: true, strict: false }));
  let validate = compiled.get(schema);
  if (!validate) {
    validate = ajv.compile(schema);
    compiled.set(schema, validate);
  }
  return validate;
}

export type Validation = { ok: true; value: unknown } | { ok: false; message: string };

/** The request text parsed and checked against the method's schema, when there is one. */
export function validateRequest(text: string, schema: unknown): Validation {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    return { ok: false, message: `JSON parse error: ${(error as Error).message}` };
  }
  if (schema && typeof schema === 'object') {
    let validate: ValidateFunction;
    try {
      validate = validatorFor(schema);
    } catch (error) {
      return { ok: false, message: (error as Error).message };
    }
    if (!validate(value)) return { ok: false, message: ajv!.errorsText(validate.errors) };
  }
  return { ok: true, value };
}
