// Names the documentation pages derive from a route's table or bundle name.

const present = (name: string | undefined) => (name ? name : undefined);

export const pascalName = (name?: string): string =>
  (present(name) ?? 'Resource')
    .split(/[_\s-]+/)
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1).toLowerCase())
    .join('');

export const graphqlFieldName = (name?: string): string =>
  (present(name) ?? 'resource').toLowerCase();

export const grpcPackage = (name?: string): string =>
  (present(name) ?? 'resource').toLowerCase().replace(/[^a-z0-9]/g, '_');

export const soapServiceBase = (name?: string): string =>
  (present(name) ?? 'Resource').replace(/[^A-Za-z0-9]/g, '');
