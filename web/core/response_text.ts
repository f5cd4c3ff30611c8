// Reduces an error answer's body to one readable line. Shared by the API
// client, the error catalogue and the offline queue.

function memberText(value: unknown, key: 'error' | 'message'): string | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const member = (value as Record<string, unknown>)[key];
  return typeof member === 'string' && member.trim() ? member.trim() : null;
}

// An error page of a proxy or server (HTML, XML) says nothing a person can use
// and would fill the error box with markup: only its status is kept, in a text
// the catalogue reads as a server error (5xx) or a failed request.
function isMarkup(text: string): boolean {
  return text.startsWith('<');
}

function markupText(status?: number | null): string {
  if (!status) return 'Something went wrong';
  return status >= 500 ? `Server error (${status})` : `Request failed (${status})`;
}

export function responseErrorText(text: string, status?: number | null): string {
  const trimmed = text.trim();
  if (isMarkup(trimmed)) return markupText(status);
  if (!trimmed) return status ? `Request failed (${status})` : 'Something went wrong';
  if (trimmed.startsWith('{') || trimmed.startsWith('[')) {
    try {
      const decoded: unknown = JSON.parse(trimmed);
      const found = memberText(decoded, 'error') ?? memberText(decoded, 'message');
      if (found) return found;
    } catch {
      // Not JSON after all: the text is shown as it is.
    }
  }
  return trimmed;
}
