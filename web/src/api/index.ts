export { invoke, listen } from './bridge';
export { CommandClient, NotImplementedError, callCommand, type StreamSubscription } from './client';
export {
  ApiError,
  isKnownErrorCode,
  lookupErrorCode,
  toApiError,
  type ErrorCatalogEntry,
} from './errors';
export {
  HistoryClient,
  normalizeGenerationRecord,
  type GenerationRecord,
  type HistoryFilters,
  type HistoryListResult,
  type HistoryStatus,
  type HistorySyncResult,
} from './history';
