import { PageNotAvailable } from '../app/PageNotAvailable';

export default function SwaggerDoc() {
  return <PageNotAvailable page="REST documentation" />;
}
