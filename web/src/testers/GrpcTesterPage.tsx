import { PageNotAvailable } from '../app/PageNotAvailable';

export default function GrpcTesterPage() {
  return <PageNotAvailable page="gRPC tester" />;
}
