#!/usr/bin/env bash
# Workflow runs through the real program's MCP endpoint, started headless with
# its own data folder: the workflow tables exist after the first start, one
# start_run key makes one run, cancel_run is a durable operation that closes
# the run, and private keys an agent sends are never stored.
set -euo pipefail
source "$(dirname "$0")/program_common.sh" "$1"
mkdir -p "$work/footage"

for table in workflow_runs workflow_operations workflow_activity workflow_start_requests; do
  [ "$(q "select count(*) from sqlite_master where type='table' and name='$table'")" == 1 ] \
    || fail "no table $table after the first start"
done

# tools/call of one tool; the reply body is left in $work/body.
call() {  # name, arguments
  curl -s -o "$work/body" -X POST "$URL" -H "Authorization: Bearer $TOKEN" -H 'Content-Type: application/json' \
    --data-binary "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"$1\",\"arguments\":$2}}"
}
check() {  # python expression over `v` (the structured result) and `r` (the reply)
  python3 -c "import json,sys; r=json.load(open('$work/body')); v=r.get('result',{}).get('structuredContent'); sys.exit(0 if ($1) else 1)" \
    || fail "$2: $(head -c 800 "$work/body")"
}
value() { python3 -c "import json; print(json.load(open('$work/body'))['result']['structuredContent']['$1'])"; }

start="{\"allowed_roots\":[\"$work/footage\"],\"approval_policy\":\"manual\",\"idempotency_key\":\"k-1\"}"
call start_run "$start"
check "r['result']['isError'] is False and v['status']=='running'" "start_run"
RUN=$(value run_id)
call start_run "$start"
check "v['run_id']=='$RUN'" "start_run again with the same key"
[ "$(q "select count(*) from workflow_runs")" == 1 ] || fail "one key made more than one run"

call cancel_run "{\"run_id\":\"$RUN\",\"idempotency_key\":\"c-1\",\"_retry_of\":\"planted\",\"_keep_queue_jobs\":true}"
check "r['result']['isError'] is False and v['operation_id']==v['id']" "cancel_run"
OP=$(value operation_id)
call get_operation "{\"run_id\":\"$RUN\",\"operation_id\":\"$OP\",\"wait_ms\":20000}"
check "v['status']=='succeeded'" "get_operation after cancel_run"
[ "$(q "select json_extract(data,'\$.status') from workflow_runs where id='$RUN'")" == cancelled ] \
  || fail "the run is not cancelled"
[ -n "$(q "select json_extract(data,'\$.endedAt') from workflow_runs where id='$RUN'")" ] || fail "no endedAt"
[ "$(q "select count(*) from workflow_operations where request like '%_retry_of%' or request like '%_keep_queue_jobs%' or json_extract(data,'\$.retryOf') is not null")" == 0 ] \
  || fail "an agent's private key was stored"
[ "$(q "select json_extract(data,'\$.keepQueueJobs') from workflow_runs where id='$RUN'")" == 0 ] \
  || fail "an agent's _keep_queue_jobs reached the run"

kill -TERM "$pid"
wait "$pid" || fail "the program did not end cleanly"
pid=""
echo "ok"
