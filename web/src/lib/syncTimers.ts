// The timing of draft sync and of the history's status, in one place.

/** A draft sync runs this long after the last draft change made here. */
export const DRAFT_CHANGE_SYNC_DELAY_MS = 5000;

/** Focusing the window syncs drafts only when the last sync started at least this long ago. */
export const FOCUS_SYNC_MIN_GAP_MS = 60000;

/** How often the history page asks for the status of the history's cloud sync. */
export const HISTORY_STATUS_POLL_MS = 10000;
