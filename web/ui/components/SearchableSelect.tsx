// A select with a search box: a button shows the choice; the list below it
// filters as the user types and is driven by the arrow keys, Enter and Escape.
import { useEffect, useId, useRef, useState } from 'preact/hooks';

export interface SelectOption {
  value: string;
  label: string;
}

interface Props {
  options: SelectOption[];
  value: string | null;
  onChange: (value: string) => void;
  placeholder: string;
  searchPlaceholder: string;
  emptyText: string;
  disabled?: boolean;
  /** Accessible name of the control, usually the visible label's text. */
  label?: string;
  labelledBy?: string;
}

/** Options whose lower-cased label contains the trimmed, lower-cased search. */
export function filterOptions(options: SelectOption[], search: string): SelectOption[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return options;
  return options.filter((o) => o.label.toLowerCase().includes(needle));
}

export function SearchableSelect(props: Props) {
  const { options, value, onChange, placeholder, searchPlaceholder, emptyText, disabled = false } = props;
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [highlight, setHighlight] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const searchBox = useRef<HTMLInputElement>(null);
  const listId = `select-${useId()}`;

  const visible = filterOptions(options, search);
  const chosen = options.find((o) => o.value === value);

  const close = () => {
    setOpen(false);
    setSearch('');
  };
  const choose = (option: SelectOption) => {
    onChange(option.value);
    close();
  };

  useEffect(() => {
    if (!open) return;
    searchBox.current?.focus();
    const onPress = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [open]);

  useEffect(() => {
    if (disabled && open) close();
  }, [disabled]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setHighlight((h) => Math.min(h + 1, Math.max(visible.length - 1, 0)));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setHighlight((h) => Math.max(h - 1, 0));
    } else if (e.key === 'Enter') {
      // Never let Enter reach the form around the select: it would submit
      // with whatever the form held, not with what the user was looking for.
      e.preventDefault();
      const option = visible[highlight];
      if (option) choose(option);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  };

  return (
    <div class={`searchable-select ${open ? 'searchable-select--open' : ''}`} ref={root}>
      <button
        type="button"
        class="select-trigger input"
        disabled={disabled}
        aria-haspopup="listbox"
        aria-expanded={open ? 'true' : 'false'}
        aria-label={props.label}
        aria-labelledby={props.labelledBy}
        onClick={() => {
          if (open) {
            close();
          } else {
            setHighlight(0);
            setOpen(true);
          }
        }}
      >
        <span class={chosen ? 'select-value' : 'select-value select-value--placeholder'}>
          {chosen ? chosen.label : placeholder}
        </span>
        <svg class="select-arrow" width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
          <path d="M3 4.5l3 3 3-3" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" />
        </svg>
      </button>
      {open && (
        <div class="select-popover">
          <input
            ref={searchBox}
            class="input select-search"
            type="text"
            value={search}
            placeholder={searchPlaceholder}
            aria-label={searchPlaceholder}
            aria-controls={listId}
            aria-activedescendant={visible[highlight] ? `${listId}-${highlight}` : undefined}
            onInput={(e) => {
              setSearch((e.currentTarget as HTMLInputElement).value);
              setHighlight(0);
            }}
            onKeyDown={onKeyDown}
          />
          <ul class="select-list" role="listbox" id={listId} aria-label={props.label}>
            {visible.length === 0 ? (
              <li class="select-empty">{emptyText}</li>
            ) : (
              visible.map((option, i) => (
                <li
                  key={option.value}
                  id={`${listId}-${i}`}
                  role="option"
                  aria-selected={option.value === value ? 'true' : 'false'}
                  class={[
                    'select-option',
                    i === highlight ? 'select-option--highlight' : '',
                    option.value === value ? 'select-option--chosen' : '',
                  ].join(' ')}
                  onMouseEnter={() => setHighlight(i)}
                  onClick={() => choose(option)}
                >
                  {option.label}
                </li>
              ))
            )}
          </ul>
        </div>
      )}
    </div>
  );
}
