import { PageNotAvailable } from '../app/PageNotAvailable';

export default function SoapWsdlDoc() {
  return <PageNotAvailable page="SOAP documentation" />;
}
