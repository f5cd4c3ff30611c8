import { afterEach, describe, expect, it } from 'vitest';
import { installBridge } from './bridge';
import * as commands from './commands';
import { getSystemIdleSeconds } from './idle_reading';

// No native side runs under Vitest: a recording bridge stands in for it.
let calls: Array<[string, Record<string, unknown>]>;
function bridgeAnswering(value: unknown) {
  calls = [];
  installBridge({
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      return value;
    },
    listen: () => () => undefined,
  });
}
afterEach(() => installBridge(null));

describe('command wrappers', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ['keychainGet', () => commands.keychainGet('refresh_token'), 'keychain_get', { account: 'refresh_token' }],
    ['keychainSet', () => commands.keychainSet('refresh_token', 's'), 'keychain_set', { account: 'refresh_token', secret: 's' }],
    ['keychainDelete', () => commands.keychainDelete('a'), 'keychain_delete', { account: 'a' }],
    ['outboxEnqueue', () => commands.outboxEnqueue('timer_stop', '{}', 'k'), 'outbox_enqueue', { kind: 'timer_stop', payload: '{}', idempotencyKey: 'k' }],
    ['outboxListPending', () => commands.outboxListPending(), 'outbox_list_pending', {}],
    ['outboxRemove', () => commands.outboxRemove(3), 'outbox_remove', { id: 3 }],
    ['outboxCount', () => commands.outboxCount(), 'outbox_count', {}],
    ['outboxIncrementAttempts', () => commands.outboxIncrementAttempts(4), 'outbox_increment_attempts', { id: 4 }],
    ['sentLogAdd', () => commands.sentLogAdd('{}'), 'sent_log_add', { entry: '{}' }],
    ['sentLogList', () => commands.sentLogList(), 'sent_log_list', {}],
    ['sentLogClear', () => commands.sentLogClear(), 'sent_log_clear', {}],
    ['getPlatform', () => commands.getPlatform(), 'get_platform', {}],
    ['getSystemIdleSeconds', () => getSystemIdleSeconds(), 'get_system_idle_seconds', {}],
    ['getForegroundAppName', () => commands.getForegroundAppName(), 'get_foreground_app_name', {}],
    ['setTrayTooltip', () => commands.setTrayTooltip(''), 'set_tray_tooltip', { tooltip: '' }],
    ['getTestSettings', () => commands.getTestSettings(), 'get_test_settings', {}],
    ['getStorageNotice', () => commands.getStorageNotice(), 'get_storage_notice', {}],
    ['checkConnection', () => commands.checkConnection(), 'check_connection', {}],
  ])('%s sends exactly its argument object', async (_name, call, cmd, args) => {
    bridgeAnswering(null);
    await call();
    expect(calls).toEqual([[cmd, args]]);
  });

  it.each([
    [{ outbox: 'replaced', damagedBefore: 1_700_000_000_000 }, { outbox: 'replaced', damagedBefore: 1_700_000_000_000 }],
    [{ outbox: 'replaced' }, { outbox: 'ok' }],
    [{ outbox: 'unavailable', reason: 'disk_full' }, { outbox: 'unavailable', reason: 'disk_full' }],
    [{ outbox: 'unavailable' }, { outbox: 'unavailable', reason: 'not_writable' }],
    [{}, { outbox: 'ok' }],
    [null, { outbox: 'ok' }],
  ])('getStorageNotice reads %j as %j', async (answer, expected) => {
    bridgeAnswering(answer);
    expect(await commands.getStorageNotice()).toEqual(expected);
  });

  it.each([null, undefined])('keychainGet and getForegroundAppName turn %s into null', async (value) => {
    bridgeAnswering(value);
    expect(await commands.keychainGet('x')).toBeNull();
    expect(await commands.getForegroundAppName()).toBeNull();
  });

  it('passes results and error strings through', async () => {
    bridgeAnswering(7);
    expect(await commands.outboxCount()).toBe(7);
    installBridge({ invoke: async () => Promise.reject('Platform secure storage failure: x'), listen: () => () => undefined });
    await expect(commands.keychainSet('a', 'b')).rejects.toBe('Platform secure storage failure: x');
  });
});

describe('the connection check', () => {
  it.each<[string, unknown, commands.ConnectionCheck]>([
    [
      'a certificate finding keeps its issuer and drops a stray status',
      { step: 'certificate', host: 'api.example.test', proxy: '', issuer: 'Corp CA', status: 502, detail: 'd' },
      { step: 'certificate', host: 'api.example.test', proxy: '', issuer: 'Corp CA', detail: 'd' },
    ],
    [
      'an HTTP finding keeps its status',
      { step: 'http', host: 'h', proxy: 'http://p:3128', status: 502, detail: 'd' },
      { step: 'http', host: 'h', proxy: 'http://p:3128', status: 502, detail: 'd' },
    ],
    ['missing host and proxy read as empty', { step: 'ok', detail: '' }, { step: 'ok', host: '', proxy: '', detail: '' }],
    [
      'a wrong type is an unnamed cause',
      { step: 'timeout', host: 7, proxy: '', detail: 'd' },
      { step: 'other', host: '', proxy: '', detail: commands.MALFORMED_CHECK_DETAIL },
    ],
    ['an array is an unnamed cause', [], { step: 'other', host: '', proxy: '', detail: commands.MALFORMED_CHECK_DETAIL }],
  ])('%s', async (_name, answer, expected) => {
    bridgeAnswering(answer);
    expect(await commands.checkConnection()).toEqual(expected);
  });

  it('rejects with the error text when the command could not run', async () => {
    installBridge({ invoke: async () => Promise.reject('unknown command: check_connection'), listen: () => () => undefined });
    await expect(commands.checkConnection()).rejects.toBe('unknown command: check_connection');
  });
});
