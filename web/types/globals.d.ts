// The browser libraries the page templates load before the bundles, as the
// type check sees them: only what web/shared/ calls.
declare const marked: {
  parse(text: string, options?: object): string;
  use(...extensions: object[]): void;
  Renderer: new () => object;
  Marked: new (options: object) => { parse(text: string): string };
  [name: string]: unknown;
};
declare const DOMPurify: {
  sanitize(dirty: string | Node, config?: object): string;
  addHook(entryPoint: string, hook: (node: Element, data?: unknown, config?: object) => void): void;
  removeHook(entryPoint: string): void;
  isSupported?: boolean;
  [name: string]: unknown;
};
declare const hljs: {
  highlight(code: string, options: { language: string; ignoreIllegals?: boolean }): { value: string };
  highlightAuto(code: string): { value: string };
  getLanguage(name: string): object | undefined;
  [name: string]: unknown;
};
declare const mermaid: {
  initialize(config: object): void;
  render(id: string, text: string): Promise<{ svg: string }>;
  [name: string]: unknown;
};
