const WSDL_NS = 'http://schemas.xmlsoap.org/wsdl/';
const XSD_NS = 'http://www.w3.org/2001/XMLSchema';
const ENVELOPE_NS = 'http://schemas.xmlsoap.org/soap/envelope/';

const GENERIC = '<YourOperation><param>value</param></YourOperation>';

const sampleValue = (type: string | null) =>
  /:(int|integer|long|short|decimal|double|float)$/.test(type ?? '') ? '1' : 'value';

/**
 * The body of a sample call of the WSDL: its first "by id" operation (else its first one) with
 * the request element's own children, in the service's target namespace.
 */
function sampleCall(wsdl: string): { tns: string; call: string } | null {
  const doc = new DOMParser().parseFromString(wsdl, 'application/xml');
  if (doc.getElementsByTagName('parsererror').length > 0) return null;
  const root = doc.documentElement;
  const tns = root.getAttribute('targetNamespace');
  const names = [...doc.getElementsByTagNameNS(WSDL_NS, 'portType')].flatMap((portType) =>
    [...portType.getElementsByTagNameNS(WSDL_NS, 'operation')].map((o) => o.getAttribute('name')),
  );
  const name = names.find((n) => n?.endsWith('ById')) ?? names[0];
  if (!tns || !name) return null;
  const request = [...doc.getElementsByTagNameNS(XSD_NS, 'element')].find(
    (e) => e.getAttribute('name') === name && e.parentElement?.localName === 'schema',
  );
  const children = [...(request?.getElementsByTagNameNS(XSD_NS, 'element') ?? [])]
    .map((e) => {
      const child = e.getAttribute('name') ?? '';
      return `<tns:${child}>${sampleValue(e.getAttribute('type'))}</tns:${child}>`;
    })
    .join('');
  return { tns, call: `<tns:${name}>${children}</tns:${name}>` };
}

/** A six-line sample envelope for the WSDL, calling one of its own operations. */
export function soapSampleEnvelope(wsdl: string): string {
  const found = sampleCall(wsdl);
  const namespaces = found
    ? `xmlns:soap="${ENVELOPE_NS}" xmlns:tns="${found.tns.replace(/"/g, '&quot;')}"`
    : `xmlns:soap="${ENVELOPE_NS}"`;
  return [
    '<?xml version="1.0"?>',
    `<soap:Envelope ${namespaces}>`,
    '  <soap:Body>',
    `    ${found?.call ?? GENERIC}`,
    '  </soap:Body>',
    '</soap:Envelope>',
  ].join('\n');
}
