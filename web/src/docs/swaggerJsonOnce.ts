import type { SwaggerPlugin } from 'swagger-ui-react';

/**
 * swagger-ui reads a document's text as YAML, and its two wrappers of the update read each
 * text twice. The documents here are JSON: each text is read once, by the JSON parser; any
 * other text still goes to swagger-ui's own parser.
 */
export const jsonOnce: SwaggerPlugin = () => {
  let last: string | undefined;
  return {
    statePlugins: {
      spec: {
        wrapActions: {
          parseToJson: (parse, system) => (text) => {
            const source = text || system.specSelectors.specStr();
            if (source === last) return undefined;
            last = source;
            let document: unknown;
            try {
              document = JSON.parse(source);
            } catch {
              return parse(text);
            }
            if (typeof document !== 'object' || document === null) return parse(text);
            system.errActions.clear({ source: 'parser' });
            return system.specActions.updateJsonSpec(document);
          },
        },
      },
    },
  };
};
