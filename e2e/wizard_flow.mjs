// Walks through the generation wizard that suites share, on an AppSession against the test
// database servers.
import { ORIGIN } from './harness.mjs';

export const next = (s) => s.click('[data-testid=wizard-next]:not([disabled])');

// From the chosen engine to its connection form.
async function toConnectionForm(s) {
  await next(s);
  await s.shows('main', 'Database Configuration');
}

// Opens the wizard on the connection form of `engine`.
export async function openConnectionForm(s, engine) {
  await s.driver.get(`${ORIGIN}/dravin`);
  await s.click(`[data-engine=${engine}]`);
  await toConnectionForm(s);
}

// Types the connection fields and starts the connection test.
export async function fillConnection(s, params) {
  for (const field of ['host', 'port', 'database', 'username', 'password']) {
    await s.type(`#db-${field}`, String(params[field]));
  }
  await s.clickButton('Validate Connection');
}

const schemaChosen = (s) => s.shows('[data-testid=schema-count]', /discovered, 1 selected/);

// Opens the wizard and connects to PostgreSQL; done once its default schema is chosen.
export async function connectPostgres(s, params) {
  await openConnectionForm(s, 'postgres');
  await fillConnection(s, params);
  await schemaChosen(s);
}

// From the chosen engine to a connection with its default schema chosen.
export async function connect(s, params) {
  await toConnectionForm(s);
  await fillConnection(s, params);
  await schemaChosen(s);
}

// From a connection to a generated API of one table of "public", of the type chosen when
// `pickApiType` has run on its step; gives its generation id.
export async function generate(s, table, pickApiType) {
  await next(s);
  await s.click(`input[aria-label="public.${table}"]`);
  await s.shows(`[data-table="public.${table}"]`, / rows?/);
  await next(s); // field mapping
  await next(s);
  await pickApiType();
  await next(s); // security
  await next(s);
  await s.clickButton('Generate Code');
  await s.shows('[data-testid=generation-result]', /universal bundle/, 60000);
  return s.text('[data-testid=generation-id]');
}

export const generateRest = (s, table) =>
  generate(s, table, () => s.click('button[role=radio][aria-label="REST"]'));
