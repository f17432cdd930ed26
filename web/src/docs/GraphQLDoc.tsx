import { PageNotAvailable } from '../app/PageNotAvailable';

export default function GraphQLDoc() {
  return <PageNotAvailable page="GraphQL documentation" />;
}
