/** The message of a failure, whatever was thrown. */
export const messageOf = (error: unknown): string =>
  error instanceof Error ? error.message : String(error);

/** A failure as an `Error`, for state that holds one. */
export const asError = (error: unknown): Error =>
  error instanceof Error ? error : new Error(String(error));
