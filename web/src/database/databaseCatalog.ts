export type EngineId =
  | 'mysql'
  | 'sqlserver'
  | 'oracle'
  | 'postgres'
  | 'mongodb'
  | 'ignite'
  | 'snowflake'
  | 'bigquery'
  | 'db2'
  | 'opensearch'
  | 'elasticsearch'
  | 'dynamodb';

export interface DatabaseEntry {
  id: EngineId;
  name: string;
  restOnly?: boolean;
  comingSoon?: boolean;
  searchEngine?: boolean;
}

export const DatabaseCatalog: readonly DatabaseEntry[] = [
  { id: 'mysql', name: 'MySQL' },
  { id: 'sqlserver', name: 'SQL Server' },
  { id: 'oracle', name: 'Oracle' },
  { id: 'postgres', name: 'PostgreSQL' },
  { id: 'mongodb', name: 'MongoDB', restOnly: true },
  { id: 'ignite', name: 'Apache Ignite', comingSoon: true },
  { id: 'snowflake', name: 'Snowflake' },
  { id: 'bigquery', name: 'BigQuery' },
  { id: 'db2', name: 'IBM DB2', comingSoon: true },
  { id: 'opensearch', name: 'OpenSearch', restOnly: true, searchEngine: true },
  { id: 'elasticsearch', name: 'Elasticsearch', restOnly: true, searchEngine: true },
  { id: 'dynamodb', name: 'DynamoDB', restOnly: true },
];

export const defaultDbPorts: Readonly<Record<EngineId, string>> = {
  mysql: '3306',
  sqlserver: '1433',
  oracle: '1521',
  postgres: '5432',
  mongodb: '27017',
  ignite: '10800',
  snowflake: '',
  bigquery: '',
  db2: '50000',
  opensearch: '9200',
  elasticsearch: '9200',
  dynamodb: '',
};

export const catalogEntry = (id: string | null | undefined): DatabaseEntry | undefined =>
  DatabaseCatalog.find((entry) => entry.id === id);

export const isEngineId = (id: unknown): id is EngineId =>
  typeof id === 'string' && catalogEntry(id) !== undefined;

/** The catalogue name of an engine, else the id itself. */
export const engineName = (id: string): string => catalogEntry(id)?.name ?? id;

export const isSearchEngine = (id: string | null | undefined): boolean =>
  catalogEntry(id)?.searchEngine === true;

export const defaultPortOf = (id: string): string => (isEngineId(id) ? defaultDbPorts[id] : '');

export const logoUrl = (id: EngineId): string => `/databases/db-${id}.svg`;
