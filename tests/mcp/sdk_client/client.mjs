// An outside MCP client on the official TypeScript SDK: connects to the
// running program over Streamable HTTP, initializes, lists the tools and calls
// handshake. Exits non-zero on any failure.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token] = process.argv.slice(2);
if (!url || !token) {
  console.error("usage: client.mjs <endpoint url> <token>");
  process.exit(2);
}

const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
});
const client = new Client({ name: "tovra-sdk-test", version: "1.0.0" });

function check(condition, message) {
  if (!condition) throw new Error(message);
}

try {
  await client.connect(transport);
  const server = client.getServerVersion();
  check(server?.name === "tovra" && server?.version === "0.4.0", `server info ${JSON.stringify(server)}`);
  check((client.getInstructions() ?? "").length === 2793, "initialize instructions are not the 2,793-character text");
  check(client.getServerCapabilities()?.tools !== undefined, "no tools capability");

  const { tools } = await client.listTools();
  check(Array.isArray(tools), "tools/list gave no list");
  const names = tools.map((t) => t.name);
  console.log(`sdk: ${names.length} tool(s): ${names.join(", ")}`);
  // No client.ping(): the endpoint's ping answers with the profile and bridge
  // protocol the stdio bridge checks, which the SDK's strict empty ping result
  // refuses.

  check(names.includes("handshake"), "handshake is not listed");
  const result = await client.callTool({ name: "handshake", arguments: {} });
  check(result.isError === false, `handshake failed: ${JSON.stringify(result)}`);
  check(Array.isArray(result.content) && result.content[0]?.type === "text", "handshake gave no text");
  const answer = JSON.parse(result.content[0].text);
  check(answer.server_version === "0.4.0", `handshake answer ${result.content[0].text}`);
  await client.close();
  console.log("sdk: ok");
} catch (e) {
  console.error(`sdk client failed: ${e?.stack ?? e}`);
  process.exit(1);
}
