// In-window notices for the toast. Nothing is stored: a notice published
// while nobody listens is lost.

export type NoticeKind = 'info' | 'error';

export interface Notice {
  text: string;
  kind: NoticeKind;
}

export type NoticeListener = (text: string, kind: NoticeKind) => void;

export class NoticeBus {
  private listeners: NoticeListener[] = [];

  subscribe(listener: NoticeListener): () => void {
    this.listeners.push(listener);
    return () => {
      this.listeners = this.listeners.filter((l) => l !== listener);
    };
  }

  publish(text: string, kind: NoticeKind = 'info'): void {
    for (const listener of [...this.listeners]) listener(text, kind);
  }
}
