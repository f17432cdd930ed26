import { PageNotAvailable } from '../app/PageNotAvailable';

export default function McpRlsDoc() {
  return <PageNotAvailable page="MCP row-level security documentation" />;
}
