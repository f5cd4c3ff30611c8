import { describe, expect, it } from 'vitest';
import { failureText, thrownMessage } from './error_message';

const FALLBACK = 'Sign in failed';

// One row a kind of thrown value: [what, value, thrownMessage(value, FALLBACK), failureText(value, FALLBACK)].
describe('the message of a thrown value', () => {
  it.each<[string, unknown, string, string]>([
    ['an Error', new Error('Invalid login credentials'), 'Invalid login credentials', 'Invalid login credentials'],
    ['an Error subclass', new TypeError('Load failed'), 'Load failed', 'Load failed'],
    ['an Error without a message', new Error(''), FALLBACK, FALLBACK],
    ['a string', 'window not found: mini-timer', 'window not found: mini-timer', FALLBACK],
    ['an empty string', '', FALLBACK, FALLBACK],
    ['an object with a message', { message: 'Employee not found', status: 404 }, 'Employee not found', 'Employee not found'],
    ['an object with an empty message', { message: '' }, FALLBACK, FALLBACK],
    ['an object whose message is not text', { message: 42 }, FALLBACK, FALLBACK],
    ['an object without a message', { code: 1 }, FALLBACK, FALLBACK],
    ['a number', 500, FALLBACK, FALLBACK],
    ['null', null, FALLBACK, FALLBACK],
    ['undefined', undefined, FALLBACK, FALLBACK],
  ])('%s', (_what, value, message, screenText) => {
    expect(thrownMessage(value, FALLBACK)).toBe(message);
    expect(failureText(value, FALLBACK)).toBe(screenText);
  });

  it('falls back to an empty text by default', () => {
    expect(thrownMessage(null)).toBe('');
    expect(thrownMessage(new Error(''))).toBe('');
    expect(thrownMessage('Platform secure storage failure: x')).toBe('Platform secure storage failure: x');
  });
});
