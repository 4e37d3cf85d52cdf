// Pure helpers of the API documentation tab: where the static description
// lives, the methods grouped by family, and a parameter's type text.

// The OpenRPC document beside the JSON-RPC endpoint: "/svc/rpc/rpc" ->
// "/svc/rpc/openrpc.json".
export function openRpcUrl(rpcPath) {
  return `${String(rpcPath ?? '').replace(/\/rpc$/, '')}/openrpc.json`;
}

// [[family, methods]] sorted by family; the family is the text before the
// first "." ("other" without one).
export function groupMethods(methods) {
  const families = new Map();
  for (const method of methods || []) {
    const name = String(method && method.name);
    const dot = name.indexOf('.');
    const family = dot > 0 ? name.slice(0, dot) : 'other';
    if (!families.has(family)) families.set(family, []);
    families.get(family).push(method);
  }
  return [...families.entries()].sort(([a], [b]) => a.localeCompare(b));
}

// "string (a, b)" for an enum, "object" for a schema without a type, "?" without a schema.
export function schemaType(schema) {
  if (!schema || typeof schema !== 'object') return '?';
  const type = Array.isArray(schema.type) ? schema.type.join(' | ') : schema.type || 'object';
  return Array.isArray(schema.enum) ? `${type} (${schema.enum.join(', ')})` : type;
}
