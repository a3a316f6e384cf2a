// Drives `quarvel mcp serve` with the official MCP TypeScript SDK client, the way an agent host
// does, and fails on any transport error, any stray reply and any output on standard error.
//
// Usage: node interop.mjs <path of the quarvel program>
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import {
  ErrorCode,
  ListResourcesResultSchema,
  McpError,
} from "@modelcontextprotocol/sdk/types.js";

const quarvel = process.argv[2];
if (!quarvel) {
  console.error("usage: node interop.mjs <path of quarvel>");
  process.exit(2);
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "quarvel-mcp-interop-"));
const transportErrors = [];
let stderrText = "";
let step = "start";

function writeDocument(name, text) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, text);
  return file;
}

// The envelope carried by a tool result, checked for shape on the way.
function envelopeOf(result) {
  assert.ok(Array.isArray(result.content), "content is an array");
  assert.equal(result.content.length, 1, "one content item");
  assert.equal(result.content[0].type, "text");
  const envelope = JSON.parse(result.content[0].text);
  assert.equal(result.isError, !envelope.ok, "isError is the negation of ok");
  return envelope;
}

async function expectRpcError(promise, code, message) {
  await assert.rejects(promise, (err) => {
    assert.ok(err instanceof McpError, `expected an McpError, got ${err}`);
    assert.equal(err.code, code);
    assert.ok(err.message.includes(message), `"${err.message}" names "${message}"`);
    return true;
  });
}

async function main() {
  const transport = new StdioClientTransport({
    command: quarvel,
    args: ["mcp", "serve"],
    stderr: "pipe",
  });
  transport.stderr.on("data", (chunk) => {
    stderrText += chunk.toString();
  });
  const client = new Client(
    { name: "quarvel-interop", version: "1.0.0" },
    { capabilities: { roots: { listChanged: true } } },
  );
  // Schema faults come as long multi-line texts; one line each is enough to see the fault.
  client.onerror = (err) =>
    transportErrors.push(
      `${step}: ${String(err?.message ?? err).replace(/\s+/g, " ").slice(0, 400)}`,
    );
  // Anything the server sends that is not a reply to one of our requests is a fault too.
  client.fallbackNotificationHandler = async (n) =>
    transportErrors.push(`${step}: unexpected notification ${JSON.stringify(n)}`);

  step = "initialize";
  await client.connect(transport, { timeout: 30000 });
  const child = transport._process;
  const exited = new Promise((resolve) => {
    if (!child) resolve(null);
    else child.on("exit", (code, signal) => resolve({ code, signal }));
  });
  assert.deepEqual(client.getServerVersion(), { name: "quarvel", version: "0.1.0" });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });

  step = "tools/list";
  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((t) => t.name),
    ["preflight", "convert", "pack", "rehydrate", "profiles"],
  );
  const convertTool = tools.find((t) => t.name === "convert");
  assert.deepEqual(convertTool.inputSchema.required, ["input", "profile", "out"]);
  assert.deepEqual(convertTool.inputSchema.properties.chunk_preset.enum, [
    "small",
    "standard",
    "large",
  ]);

  const paragraphs = [];
  for (let i = 1; i <= 40; i++) {
    paragraphs.push(
      `Paragraph ${i} of the release notes: version 2.${i}.0 ships on 2026-03-${String(
        (i % 28) + 1,
      ).padStart(2, "0")}, mail ops${i}@example.com or read https://example.com/r/${i}.`,
    );
  }
  const input = writeDocument("notes.md", `# Release notes\n\n${paragraphs.join("\n\n")}\n`);
  const out = path.join(scratch, "out");
  const callOptions = { timeout: 60000 };

  step = "preflight";
  const preflight = envelopeOf(
    await client.callTool({ name: "preflight", arguments: { input } }, undefined, callOptions),
  );
  assert.equal(preflight.ok, true);
  assert.equal(preflight.command, "preflight");
  assert.equal(preflight.preflight.input_kind, "markdown");

  step = "convert";
  const converted = envelopeOf(
    await client.callTool(
      { name: "convert", arguments: { input, profile: "markdown_canonical", out } },
      undefined,
      callOptions,
    ),
  );
  assert.equal(converted.ok, true, JSON.stringify(converted.error));
  assert.equal(converted.command, "convert");
  const convertedDir = path.resolve(converted.report.package_dir);
  assert.ok(fs.existsSync(path.join(convertedDir, "manifest.json")), "convert wrote a package");
  assert.ok(fs.existsSync(path.join(convertedDir, "document.md")));

  step = "pack";
  const packed = envelopeOf(
    await client.callTool(
      {
        name: "pack",
        arguments: { input, profile: "rag_package", out, chunk_preset: "small", budget: 1000000 },
      },
      undefined,
      callOptions,
    ),
  );
  assert.equal(packed.ok, true, JSON.stringify(packed.error));
  assert.equal(packed.report.manifest.profile, "rag_package");
  const packedDir = path.resolve(packed.report.package_dir);
  assert.ok(fs.existsSync(path.join(packedDir, "rag", "chunks.json")), "pack wrote chunks");

  step = "pack prompt_sharp";
  const sharp = envelopeOf(
    await client.callTool(
      { name: "pack", arguments: { input, profile: "prompt_sharp", out, task: "find dates" } },
      undefined,
      callOptions,
    ),
  );
  assert.equal(sharp.ok, true, JSON.stringify(sharp.error));
  assert.ok(fs.existsSync(path.join(path.resolve(sharp.report.package_dir), "prompt.md")));

  step = "refused profile";
  const refusedResult = await client.callTool(
    { name: "pack", arguments: { input, profile: "prompt_light", out } },
    undefined,
    callOptions,
  );
  assert.equal(refusedResult.isError, true);
  const refused = envelopeOf(refusedResult);
  assert.equal(refused.error.code, "lossy_profile_fail_closed");
  assert.equal(refused.error.nearest_safe_profile, "prompt_sharp");
  assert.equal(refused.error.exit_code, 2);

  step = "rehydrate";
  const light = envelopeOf(
    await client.callTool(
      {
        name: "pack",
        arguments: { input, profile: "prompt_light", model_profile: "verified-vision-example", out },
      },
      undefined,
      callOptions,
    ),
  );
  assert.equal(light.ok, true, JSON.stringify(light.error));
  const lightDir = path.resolve(light.report.package_dir);
  const { recoverables } = JSON.parse(
    fs.readFileSync(path.join(lightDir, "recoverable.json"), "utf8"),
  );
  if (recoverables.length > 0) {
    const served = envelopeOf(
      await client.callTool(
        { name: "rehydrate", arguments: { package_dir: lightDir, rec_id: recoverables[0].id } },
        undefined,
        callOptions,
      ),
    );
    assert.equal(served.ok, true, JSON.stringify(served.error));
    assert.ok(served.rehydrated, "a record was served");
  }
  const unknown = envelopeOf(
    await client.callTool(
      { name: "rehydrate", arguments: { package_dir: lightDir, rec_id: "rec_00000000" } },
      undefined,
      callOptions,
    ),
  );
  assert.equal(unknown.ok, false);
  assert.equal(unknown.command, "rehydrate");
  assert.equal(unknown.error.code, "unknown_recoverable_id");

  step = "profiles";
  const profiles = envelopeOf(await client.callTool({ name: "profiles", arguments: {} }));
  assert.equal(profiles.ok, true);
  assert.ok(profiles.profiles.includes("markdown_canonical"));
  assert.deepEqual(
    profiles.profile_report.model_profiles.map((m) => m.id),
    ["text-only-default", "verified-vision-example"],
  );

  step = "missing arguments";
  await expectRpcError(
    client.callTool({ name: "convert", arguments: { input } }),
    ErrorCode.InvalidParams,
    "convert requires string arguments.profile",
  );
  await expectRpcError(
    client.callTool({ name: "rehydrate", arguments: {} }),
    ErrorCode.InvalidParams,
    "rehydrate requires string arguments.package_dir",
  );
  await expectRpcError(
    client.callTool({ name: "eval", arguments: {} }),
    ErrorCode.InvalidParams,
    "unknown tool: eval",
  );

  step = "unknown method";
  await expectRpcError(
    client.request({ method: "resources/list" }, ListResourcesResultSchema),
    ErrorCode.MethodNotFound,
    "method not found: resources/list",
  );

  step = "ping";
  assert.deepEqual(await client.ping(), {});

  // Notifications must never be answered; a reply would surface as a transport error, and
  // the ping after them proves the server read them and went on.
  step = "notifications";
  await client.notification({
    method: "notifications/cancelled",
    params: { requestId: 1, reason: "the client gave up" },
  });
  await client.sendRootsListChanged();
  await client.notification({
    method: "notifications/progress",
    params: { progressToken: 1, progress: 1 },
  });
  assert.deepEqual(await client.ping(), {});

  step = "close";
  await client.close();
  const exit = await exited;
  // The end of standard input ends the server at once, with status 0.
  if (exit !== null) assert.deepEqual(exit, { code: 0, signal: null });
}

let failure = null;
try {
  await main();
} catch (err) {
  failure = `${step}: ${err?.stack ?? err}`;
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
if (transportErrors.length > 0) {
  console.error(`transport errors:\n  ${transportErrors.join("\n  ")}`);
}
if (stderrText !== "") {
  console.error(`the server wrote to standard error:\n${stderrText}`);
}
if (failure !== null) console.error(failure);
if (failure !== null || transportErrors.length > 0 || stderrText !== "") process.exit(1);
console.log("mcp interop: ok");
