/** Stands in for a page whose feature is not built yet; it offers nothing that could fail. */
export function PageNotAvailable({ page }: { page: string }) {
  return <p className="text-sm text-muted-foreground">The {page} page is not available yet.</p>;
}
