#!/usr/bin/env bash
# The MCP endpoint of the real program, started headless with its own data
# folder: the token and the port come from its control database, and curl
# speaks to it the way outside clients do. With a second argument (the folder
# of the SDK client package), the official MCP TypeScript SDK then connects
# over Streamable HTTP, initializes, lists the tools and calls handshake.
set -euo pipefail
sdk_client="${2:-}"
source "$(dirname "$0")/program_common.sh" "$1"

# status and body of one POST; extra curl arguments follow the body.
post() {
  local body="$1"; shift
  curl -s -o "$work/body" -w '%{http_code}' -X POST "$URL" -H "Authorization: Bearer $TOKEN" \
    -H 'Content-Type: application/json' --data-binary "$body" "$@"
}
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }
json_check() {  # python expression over `r`, the parsed body
  python3 -c "import json,sys; r=json.load(open('$work/body')); sys.exit(0 if ($1) else 1)" \
    || fail "$2: $(head -c 600 "$work/body")"
}

status=$(post '{"jsonrpc":"2.0","id":1,"method":"ping"}')
expect_eq "$status" 200 "ping status"
expect_eq "$(cat "$work/body")" \
  '{"id":1,"jsonrpc":"2.0","result":{"bridge_protocol":2,"server_version":"0.4.0","tovra_profile":"app.tovra.desktop"}}' \
  "ping body"

post '{"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2024-11-05"}}' >/dev/null
json_check "r['result']['protocolVersion']=='2025-06-18' and len(r['result']['instructions'])==2793" "initialize"

post '{"jsonrpc":"2.0","id":3,"method":"tools/list"}' >/dev/null
json_check "[t['name'] for t in r['result']['tools']]==['handshake','list_projects','get_project','list_tovra_skills','read_tovra_skill','get_tovra_runtime']" \
  "tools/list"

expect_eq "$(post '[]')" 202 "empty batch"
expect_eq "$(cat "$work/body")" "" "empty batch body"

python3 -c "
head='{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"pad\":\"'
open('$work/exact.json','w').write(head + 'x'*(2097152-len(head)-2) + '\"}')
open('$work/over.json','w').write(head + 'x'*(2097153-len(head)-2) + '\"}')"
expect_eq "$(post @"$work/exact.json")" 200 "2,097,152 bytes"
expect_eq "$(post @"$work/over.json")" 413 "2,097,153 bytes"

status=$(curl -s -D "$work/headers" -o "$work/body" -w '%{http_code}' "$URL" -H "Authorization: Bearer $TOKEN")
expect_eq "$status" 405 "GET"
grep -qi '^allow: POST' "$work/headers" || fail "GET: no Allow: POST"
status=$(curl -s -D "$work/headers" -o "$work/body" -w '%{http_code}' -X OPTIONS "$URL" -H 'Origin: null' \
  -H 'Access-Control-Request-Method: POST')
expect_eq "$status" 405 "preflight"
if grep -qi '^access-control-' "$work/headers"; then fail "preflight answered with CORS headers"; fi

expect_eq "$(curl -s -o "$work/body" -w '%{http_code}' -X POST "http://127.0.0.1:$PORT/MCP" \
  -H "Authorization: Bearer $TOKEN" --data-binary '{}')" 404 "/MCP"
expect_eq "$(post '{"jsonrpc":"2.0","id":1,"method":"ping"}' -H 'Host: Localhost')" 401 "Host: Localhost"
expect_eq "$(curl -s -o "$work/body" -w '%{http_code}' -X POST "$URL" -H "Authorization: bearer $TOKEN" \
  --data-binary '{"jsonrpc":"2.0","id":1,"method":"ping"}')" 401 "bearer"
expect_eq "$(cat "$work/body")" "unauthorized" "401 body"

call='{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_projects","arguments":{}}}'
post "$call" -H 'x-tovra-agent: claude' >/dev/null
json_check "r['result']['isError'] is True and 'Claude Desktop' in r['result']['content'][0]['text'] and r['result']['content'][0]['text'].startswith('โทฟรายังไม่ได้เชื่อมกับ claude')" \
  "claude before pairing"
# The user's connect action leaves a pending pairing; the agent's handshake with
# its pairing_id confirms it, and only then do other tools go through.
sqlite3 "$DATA/control.sqlite3" ".timeout 5000" \
  "insert into desktop_connections (agent, pairing_id) values ('claude', 'pair-1')"
post "$call" -H 'x-tovra-agent: claude' >/dev/null
json_check "r['result']['isError'] is True and 'Claude Desktop' in r['result']['content'][0]['text']" \
  "claude with a pending pairing"
post '{"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"handshake","arguments":{"agent":"claude","pairing_id":"pair-1"}}}' \
  -H 'x-tovra-agent: claude' >/dev/null
json_check "r['result']['isError'] is False" "handshake with the pairing id"
[ -n "$(sqlite3 "$DATA/control.sqlite3" ".timeout 5000" \
  "select connected_at_ms from desktop_connections where agent='claude'")" ] || fail "the handshake paired nothing"
post "$call" -H 'x-tovra-agent: claude' >/dev/null
json_check "r['result']['isError'] is False" "claude after pairing"
json_check "'Claude Desktop' not in json.dumps(r, ensure_ascii=False)" "claude after pairing"
python3 -c "import json; m=json.load(open('$DATA/mcp-activity.json')); assert isinstance(m.get('claude'), int)" \
  || fail "mcp-activity.json holds no claude: $(cat "$DATA/mcp-activity.json" 2>&1)"

post '{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"Handshake","arguments":{}}}' >/dev/null
json_check "r['error']['code']==-32602 and r['error']['message']=='unknown tool: Handshake'" "Handshake"
post '{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_project","arguments":{"job_id":"mj_12ab"}}}' >/dev/null
json_check "r['result']['isError'] is True and 'ID_KIND_MISMATCH' in r['result']['content'][0]['text']" \
  "get_project with a motion job id"

# The skill tools over the shipped library: the rules index, rule sections, a
# bare file name and a path that leaves the library.
skill_call() {  # name, arguments
  post "{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"tools/call\",\"params\":{\"name\":\"$1\",\"arguments\":$2}}" >/dev/null
}
skill_call list_tovra_skills '{}'
json_check "len(r['result']['structuredContent']['rules']['sections'])==40" "list_tovra_skills sections"
json_check "r['result']['structuredContent']['rules']['readFirst']==['storyboard-review','storyboard-surface','open-harness','clip-proportion','take-selection','restart-check','edit-review','voice-lines','ownership','verbatim','graphics-direction','finished-cut','skill-library']" \
  "list_tovra_skills readFirst"
digest=$(python3 -c "import json; print(json.load(open('$work/body'))['result']['structuredContent']['instructionDigest'])")
[[ "$digest" =~ ^[0-9a-f]{64}$ ]] || fail "instructionDigest [$digest]"
skill_call list_tovra_skills '{}'
json_check "r['result']['structuredContent']['instructionDigest']=='$digest'" "the digest of a second list"
skill_call read_tovra_skill '{"path":"rules/edit-review, take-selection"}'
json_check "r['result']['structuredContent']['path']=='rules/edit-review, take-selection' and r['result']['structuredContent']['text'].startswith('MANDATORY STORYBOARD EDIT REVIEW') and '\\n\\nDEFAULT TAKE SELECTION' in r['result']['structuredContent']['text']" \
  "rules/edit-review, take-selection"
skill_call read_tovra_skill '{"path":"SKILL.md"}'
json_check "r['result']['isError'] and (lambda t: t.startswith('File is not in the bundled manifest. Did you mean: ') and (lambda k: len(k)==3 and k==sorted(k))(t.split(': ',1)[1].split(', ')))(r['result']['content'][0]['text'])" \
  "SKILL.md"
skill_call read_tovra_skill '{"path":"../manifest.json"}'
json_check "r['result']=={'content':[{'text':'File is not in the bundled manifest; list_tovra_skills shows the paths','type':'text'}],'isError':True}" \
  "../manifest.json"

if [ -n "$sdk_client" ]; then
  [ -d "$sdk_client/node_modules/@modelcontextprotocol/sdk" ] \
    || fail "the SDK client's packages are not installed: run scripts/setup"
  node "$sdk_client/client.mjs" "$URL" "$TOKEN" || fail "the SDK client failed"
fi

kill -TERM "$pid"
wait "$pid" || fail "the program did not end cleanly"
pid=""
echo "ok"
