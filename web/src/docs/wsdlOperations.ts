const OPERATION = /<(?:wsdl:)?operation\s+name="([^"]*)"/g;

/** The distinct operation names of a WSDL, in order of first appearance. */
export function extractWsdlOperations(wsdl: string): string[] {
  return [...new Set([...wsdl.matchAll(OPERATION)].map((match) => match[1]))];
}
