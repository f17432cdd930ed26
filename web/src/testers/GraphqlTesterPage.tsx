import { PageNotAvailable } from '../app/PageNotAvailable';

export default function GraphqlTesterPage() {
  return <PageNotAvailable page="GraphQL tester" />;
}
