"""The cloud: settings, the one HTTP client of the service's contract, the secret store, the
signed-in session, pickup and publishing, and the synchronisation of drafts and history."""
