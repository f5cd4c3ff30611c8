// @vitest-environment node
// The interface against the native side's declared tables: every bridge call
// in the interface's sources names a declared command or framework operation,
// passes only declared arguments of the declared types (a command: all of its
// required ones), and its caller expects every kind of value the declaration
// says the reply can be. Read with the TypeScript checker, so a wrapper's
// parameter types count, not the way the call is written.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

type ArgDecl = string | { [field: string]: ArgDecl };
interface Row {
  name: string;
  args?: Record<string, ArgDecl>;
  result: string;
}

const webDir = fileURLToPath(new URL('..', import.meta.url));
const repoFile = (path: string) => fileURLToPath(new URL(`../../${path}`, import.meta.url));

/** The JSON a native header declares its table in. */
function declaredTable(path: string): Map<string, Row> {
  const text = readFileSync(repoFile(path), 'utf8');
  const found = /R"json\(([\s\S]*?)\)json"/.exec(text);
  if (!found) throw new Error(`${path} declares no table`);
  return new Map((JSON.parse(found[1]) as Row[]).map((row) => [row.name, row]));
}

const commands = declaredTable('src/agent/command_table.h');
const operations = declaredTable('src/shell/framework_op_table.h');

type Kind = 'null' | 'boolean' | 'number' | 'string' | 'array' | 'object' | 'unknown';
const ARG_KINDS: Record<string, Kind> = {
  string: 'string',
  boolean: 'boolean',
  flag: 'boolean',
  integer: 'number',
  number: 'number',
  array: 'array',
};

/** The JSON kinds a TypeScript type admits; `undefined` counts as none. */
function kinds(checker: ts.TypeChecker, type: ts.Type): Set<Kind> {
  const out = new Set<Kind>();
  for (const part of type.isUnion() ? type.types : [type]) {
    const f = part.flags;
    if (f & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) out.add('unknown');
    else if (f & ts.TypeFlags.Null) out.add('null');
    else if (f & ts.TypeFlags.BooleanLike) out.add('boolean');
    else if (f & ts.TypeFlags.NumberLike) out.add('number');
    else if (f & ts.TypeFlags.StringLike) out.add('string');
    else if (checker.isArrayType(part) || checker.isTupleType(part)) out.add('array');
    else if (f & ts.TypeFlags.Object) out.add('object');
  }
  return out;
}

/** Disagreements between one argument object's type and its declaration. */
function checkArgs(
  checker: ts.TypeChecker,
  at: ts.Node,
  type: ts.Type | undefined,
  declared: Record<string, ArgDecl>,
  required: boolean,
  where: string,
): string[] {
  const problems: string[] = [];
  const parts = type ? (type.isUnion() ? type.types : [type]).filter((t) => kinds(checker, t).has('object')) : [];
  for (const part of parts) {
    for (const prop of checker.getPropertiesOfType(part)) {
      const decl = declared[prop.name];
      const propType = checker.getTypeOfSymbolAtLocation(prop, at);
      const given = kinds(checker, propType);
      if (decl === undefined) {
        problems.push(`${where}: "${prop.name}" is not a declared argument`);
      } else if (typeof decl === 'object') {
        if ([...given].some((k) => k !== 'object')) problems.push(`${where}: "${prop.name}" must be an object`);
        problems.push(...checkArgs(checker, at, propType, decl, false, `${where}.${prop.name}`));
      } else if (decl !== 'any' && [...given].some((k) => k !== ARG_KINDS[decl])) {
        problems.push(`${where}: "${prop.name}" is ${checker.typeToString(propType)}, declared ${decl}`);
      }
    }
  }
  if (required) {
    for (const [name, decl] of Object.entries(declared)) {
      if (decl === 'flag') continue;
      const given = parts.map((part) => checker.getPropertyOfType(part, name));
      if (parts.length === 0 || given.some((p) => !p || p.flags & ts.SymbolFlags.Optional)) {
        problems.push(`${where}: the required argument "${name}" is not always given`);
      }
    }
  }
  return problems;
}

interface Findings {
  problems: string[];
  called: Set<string>;
}

/** Every call of bridge.ts's `invoke` in the program's files that pass `include`, checked. */
function checkCalls(program: ts.Program, include: (file: ts.SourceFile) => boolean): Findings {
  const checker = program.getTypeChecker();
  const bridge = program.getSourceFiles().find((f) => f.fileName.endsWith('/native/bridge.ts'));
  const declaration = bridge?.statements.find(
    (s): s is ts.FunctionDeclaration => ts.isFunctionDeclaration(s) && s.name?.text === 'invoke',
  );
  if (!declaration?.name) throw new Error('bridge.ts declares no invoke');
  const invoke = checker.getSymbolAtLocation(declaration.name);
  const findings: Findings = { problems: [], called: new Set() };

  const visit = (file: ts.SourceFile) => (node: ts.Node): void => {
    ts.forEachChild(node, visit(file));
    if (!ts.isCallExpression(node)) return;
    let callee = checker.getSymbolAtLocation(node.expression);
    if (callee && callee.flags & ts.SymbolFlags.Alias) callee = checker.getAliasedSymbol(callee);
    if (!callee || callee !== invoke) return;
    const line = file.getLineAndCharacterOfPosition(node.getStart()).line + 1;
    const where = `${file.fileName.slice(webDir.length)}:${line}`;
    const [nameNode, argsNode] = node.arguments;
    if (!nameNode || !ts.isStringLiteralLike(nameNode)) {
      findings.problems.push(`${where}: the call's name is not written out, so it cannot be checked`);
      return;
    }
    const name = nameNode.text;
    const operation = name.startsWith('plugin:');
    const row = operation ? operations.get(name.slice('plugin:'.length)) : commands.get(name);
    if (!row) {
      findings.problems.push(`${where}: ${name} is not declared`);
      return;
    }
    findings.called.add(name);
    const argsType = argsNode ? checker.getTypeAtLocation(argsNode) : undefined;
    findings.problems.push(...checkArgs(checker, node, argsType, row.args ?? {}, !operation, `${where} ${name}`));

    const returned = checker.getResolvedSignature(node)?.getReturnType();
    const expected = returned && (checker.getAwaitedType(returned) ?? returned);
    const accepts = expected ? kinds(checker, expected) : new Set<Kind>(['unknown']);
    if (accepts.has('unknown')) return;
    for (const kind of row.result.split('|').map((k) => k.trim())) {
      const asJs = kind === 'integer' ? 'number' : (kind as Kind);
      if (!accepts.has(asJs)) {
        const caller = checker.typeToString(expected!);
        findings.problems.push(`${where} ${name}: the reply may be ${kind}, which ${caller} leaves out`);
      }
    }
  };
  for (const file of program.getSourceFiles()) if (include(file)) visit(file)(file);
  return findings;
}

function interfaceProgram(extra?: { fileName: string; text: string }): ts.Program {
  const configPath = `${webDir}tsconfig.json`;
  const config = ts.parseJsonConfigFileContent(ts.readConfigFile(configPath, ts.sys.readFile).config, ts.sys, webDir);
  const host = ts.createCompilerHost(config.options);
  if (extra) {
    const { getSourceFile, fileExists, readFile } = host;
    host.fileExists = (f) => f === extra.fileName || fileExists(f);
    host.readFile = (f) => (f === extra.fileName ? extra.text : readFile(f));
    host.getSourceFile = (f, language, ...rest) =>
      f === extra.fileName ? ts.createSourceFile(f, extra.text, language) : getSourceFile(f, language, ...rest);
  }
  const roots = extra ? [`${webDir}native/bridge.ts`, extra.fileName] : config.fileNames;
  return ts.createProgram(roots, config.options, host);
}

const isOwnSource = (file: ts.SourceFile) =>
  file.fileName.startsWith(webDir) && !file.fileName.includes('/node_modules/') && !/\.test\.tsx?$/.test(file.fileName);

describe('the declared call tables', () => {
  const own = checkCalls(interfaceProgram(), isOwnSource);

  it('agree with every bridge call the interface makes', () => {
    expect(own.problems).toEqual([]);
    expect(own.called.size).toBeGreaterThan(30);
  });

  it('declare no command the interface never calls', () => {
    expect([...commands.keys()].filter((name) => !own.called.has(name))).toEqual([]);
  });

  // The check itself finds what it is for.
  it('catch a wrong name, argument, type or reply kind', () => {
    const fileName = `${webDir}native/__disagreeing.ts`;
    const text = `import { invoke } from './bridge';
      export const a = (account: string) => invoke<string | null>('keychain_get', { acount: account });
      export const b = (id: string) => invoke<null>('outbox_remove', { id });
      export const c = () => invoke<number>('get_platform');
      export const d = () => invoke<null>('keychain_gett', { account: 'x' });
      export const e = (label?: string) => invoke<null>('plugin:window|show', { label, lable: label });
      export const f = () => invoke<null>('plugin:webview|create_webview_window', { options: { label: 'x', alwaysOnTop: 'yes' } });
      export const g = (name: string) => invoke<null>(name);`;
    const found = checkCalls(interfaceProgram({ fileName, text }), (f) => f.fileName === fileName);
    expect(found.problems).toEqual([
      'native/__disagreeing.ts:2 keychain_get: "acount" is not a declared argument',
      'native/__disagreeing.ts:2 keychain_get: the required argument "account" is not always given',
      'native/__disagreeing.ts:3 outbox_remove: "id" is string, declared integer',
      'native/__disagreeing.ts:4 get_platform: the reply may be string, which number leaves out',
      'native/__disagreeing.ts:5: keychain_gett is not declared',
      'native/__disagreeing.ts:6 plugin:window|show: "lable" is not a declared argument',
      'native/__disagreeing.ts:7 plugin:webview|create_webview_window.options: "alwaysOnTop" is string, declared boolean',
      "native/__disagreeing.ts:8: the call's name is not written out, so it cannot be checked",
    ]);
  });
});
