import { describe, expect, it } from 'vitest';
import { soapSampleEnvelope } from './soapSample';

// Shaped as the generator writes it: qualified schema elements, one portType.
const wsdl = (ops: string, elements: string) => `<?xml version='1.0' encoding='UTF-8'?>
<wsdl:definitions xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/" xmlns:xsd="http://www.w3.org/2001/XMLSchema"
    xmlns:tns="urn:velquor-apidravin:soap:customers" name="customersService"
    targetNamespace="urn:velquor-apidravin:soap:customers">
  <wsdl:types><xsd:schema targetNamespace="urn:velquor-apidravin:soap:customers" elementFormDefault="qualified">
    <xsd:complexType name="customers"><xsd:sequence><xsd:element name="name" type="xsd:string"/></xsd:sequence></xsd:complexType>
    <xsd:element name="GetAllcustomers"><xsd:complexType><xsd:sequence>
      <xsd:element name="limit" type="xsd:int" minOccurs="0"/><xsd:element name="offset" type="xsd:int" minOccurs="0"/>
    </xsd:sequence></xsd:complexType></xsd:element>
    ${elements}
  </xsd:schema></wsdl:types>
  <wsdl:portType name="customersServicePortType">
    <wsdl:operation name="GetAllcustomers"/>${ops}
  </wsdl:portType>
</wsdl:definitions>`;

const envelope = (call: string, tns = ' xmlns:tns="urn:velquor-apidravin:soap:customers"') =>
  [
    '<?xml version="1.0"?>',
    `<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"${tns}>`,
    '  <soap:Body>',
    `    ${call}`,
    '  </soap:Body>',
    '</soap:Envelope>',
  ].join('\n');

describe('the SOAP sample envelope', () => {
  it.each([
    [
      'a keyed table: its by-id operation',
      wsdl(
        '<wsdl:operation name="GetcustomersById"/>',
        `<xsd:element name="GetcustomersById"><xsd:complexType><xsd:sequence>
           <xsd:element name="id" type="xsd:int"/></xsd:sequence></xsd:complexType></xsd:element>`,
      ),
      envelope('<tns:GetcustomersById><tns:id>1</tns:id></tns:GetcustomersById>'),
    ],
    [
      'a key of two columns: one element each',
      wsdl(
        '<wsdl:operation name="GetcustomersById"/>',
        `<xsd:element name="GetcustomersById"><xsd:complexType><xsd:sequence>
           <xsd:element name="region" type="xsd:string"/><xsd:element name="no" type="xsd:long"/>
         </xsd:sequence></xsd:complexType></xsd:element>`,
      ),
      envelope(
        '<tns:GetcustomersById><tns:region>value</tns:region><tns:no>1</tns:no></tns:GetcustomersById>',
      ),
    ],
    [
      'a table without a key: its list',
      wsdl('', ''),
      envelope(
        '<tns:GetAllcustomers><tns:limit>1</tns:limit><tns:offset>1</tns:offset></tns:GetAllcustomers>',
      ),
    ],
    [
      'text that is no WSDL',
      'not xml',
      envelope('<YourOperation><param>value</param></YourOperation>', ''),
    ],
  ])('%s', (_, text, expected) => {
    expect(soapSampleEnvelope(text)).toBe(expected);
  });
});
