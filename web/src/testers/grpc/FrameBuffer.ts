export const FRAME_BUFFER_CAP = 1000;

export type FrameListener<T> = (items: T[], truncated: number) => void;

/** Collects stream items and shows them at most once per animation frame, keeping the newest 1000. */
export class FrameBuffer<T> {
  private pending: T[] = [];
  private scheduled: number | null = null;
  private mounted = true;
  private truncated = 0;
  private buffer: T[] = [];
  private listeners = new Set<FrameListener<T>>();

  push(item: T): void {
    if (!this.mounted) return;
    this.pending.push(item);
    if (this.scheduled === null) this.scheduled = requestAnimationFrame(() => this.flush());
  }

  subscribe(listener: FrameListener<T>): () => void {
    this.listeners.add(listener);
    listener([...this.buffer], this.truncated);
    return () => this.listeners.delete(listener);
  }

  flushNow(): void {
    this.cancelScheduled();
    this.flush();
  }

  dispose(): void {
    this.mounted = false;
    this.cancelScheduled();
    this.pending = [];
    this.listeners.clear();
  }

  private cancelScheduled(): void {
    if (this.scheduled !== null) cancelAnimationFrame(this.scheduled);
    this.scheduled = null;
  }

  private flush(): void {
    this.scheduled = null;
    if (!this.mounted || this.pending.length === 0) return;
    this.buffer.push(...this.pending);
    this.pending = [];
    const surplus = this.buffer.length - FRAME_BUFFER_CAP;
    if (surplus > 0) {
      this.buffer.splice(0, surplus);
      this.truncated += surplus;
    }
    for (const listener of this.listeners) listener([...this.buffer], this.truncated);
  }
}
