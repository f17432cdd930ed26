import { PageNotAvailable } from '../app/PageNotAvailable';

export default function McpDoc() {
  return <PageNotAvailable page="MCP documentation" />;
}
