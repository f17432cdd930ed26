import { PageNotAvailable } from '../app/PageNotAvailable';

export default function GrpcProtoDoc() {
  return <PageNotAvailable page="gRPC documentation" />;
}
