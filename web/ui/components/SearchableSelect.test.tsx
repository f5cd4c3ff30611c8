import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it } from 'vitest';
import { SearchableSelect, filterOptions, type SelectOption } from './SearchableSelect';

const projects: SelectOption[] = [
  { value: 'p1', label: 'Website Redesign' },
  { value: 'p2', label: 'Mobile App' },
  { value: 'p3', label: 'Internal Tools' },
];

function Harness({ initial = null as string | null, changes = [] as string[] }) {
  const [value, setValue] = useState<string | null>(initial);
  return (
    <div>
      <SearchableSelect
        options={projects}
        value={value}
        onChange={(v) => {
          changes.push(v);
          setValue(v);
        }}
        label="Project"
        placeholder="Select project…"
        searchPlaceholder="Search projects…"
        emptyText="No matching projects"
      />
      <button type="button">outside</button>
    </div>
  );
}

const open = () => fireEvent.click(screen.getByRole('button', { name: 'Project' }));
const searchBox = () => screen.getByPlaceholderText('Search projects…') as HTMLInputElement;
const key = (k: string) => fireEvent.keyDown(searchBox(), { key: k });
const highlighted = () => document.querySelector('.select-option--highlight')?.textContent;

afterEach(cleanup);

describe('filterOptions', () => {
  it.each([
    ['', 3],
    ['   ', 3],
    ['  APP ', 1],
    ['O', 2],
    ['zzz', 0],
  ])('search %j keeps %i options', (search, n) => expect(filterOptions(projects, search)).toHaveLength(n));
});

describe('SearchableSelect', () => {
  it('shows the placeholder, opens with focus in the search box and marks the choice', () => {
    render(<Harness initial="p2" />);
    expect(screen.getByRole('button', { name: 'Project' }).textContent).toContain('Mobile App');
    open();
    expect(document.activeElement).toBe(searchBox());
    expect(screen.getByRole('option', { selected: true }).textContent).toBe('Mobile App');
  });

  it('moves the highlight with the arrows within the list bounds and chooses with Enter', () => {
    const changes: string[] = [];
    render(<Harness changes={changes} />);
    open();
    expect(highlighted()).toBe('Website Redesign');
    key('ArrowUp');
    expect(highlighted()).toBe('Website Redesign');
    key('ArrowDown');
    key('ArrowDown');
    key('ArrowDown');
    expect(highlighted()).toBe('Internal Tools');
    key('Enter');
    expect(changes).toEqual(['p3']);
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByRole('button', { name: 'Project' }).textContent).toContain('Internal Tools');
  });

  it('filters case-insensitively, resets the highlight, and Enter without matches does nothing, not even its default', () => {
    const changes: string[] = [];
    render(<Harness changes={changes} />);
    open();
    key('ArrowDown');
    fireEvent.input(searchBox(), { target: { value: ' TOOLS ' } });
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Internal Tools']);
    expect(highlighted()).toBe('Internal Tools');
    fireEvent.input(searchBox(), { target: { value: 'nothing' } });
    expect(screen.getByText('No matching projects')).toBeTruthy();
    const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    searchBox().dispatchEvent(enter);
    // The default would submit a form the select sits in.
    expect(enter.defaultPrevented).toBe(true);
    expect(changes).toEqual([]);
    expect(screen.getByRole('listbox')).toBeTruthy();
  });

  it('closes and clears the search on Escape and on a press outside', () => {
    render(<Harness />);
    open();
    fireEvent.input(searchBox(), { target: { value: 'app' } });
    key('Escape');
    expect(screen.queryByRole('listbox')).toBeNull();
    open();
    expect(searchBox().value).toBe('');
    fireEvent.mouseDown(screen.getByText('outside'));
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('follows the pointer and chooses on click', () => {
    const changes: string[] = [];
    render(<Harness changes={changes} />);
    open();
    fireEvent.mouseEnter(screen.getByText('Mobile App'));
    expect(highlighted()).toBe('Mobile App');
    fireEvent.click(screen.getByText('Mobile App'));
    expect(changes).toEqual(['p2']);
  });

  it('does not open while disabled', () => {
    render(
      <SearchableSelect options={projects} value={null} onChange={() => {}} disabled label="Project"
        placeholder="Loading projects…" searchPlaceholder="Search projects…" emptyText="No matching projects" />,
    );
    open();
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});
