// The page's desk knows exactly the actions config/actions.json leaves to the
// page (those that stand for no tray menu item), in the table's order: the
// native side delivers those names and no others.
import { readFileSync } from 'node:fs';
import { expect, it } from 'vitest';
import { APP_ACTIONS } from './action_desk';

interface DeclaredAction {
  name: string;
  menuItem?: string;
}

it('the desk knows the page actions the action table declares', () => {
  const table = JSON.parse(readFileSync(`${process.cwd()}/../config/actions.json`, 'utf8')) as {
    actions: DeclaredAction[];
  };
  const forThePage = table.actions.filter((a) => a.menuItem === undefined).map((a) => a.name);
  expect([...APP_ACTIONS]).toEqual(forThePage);
});
