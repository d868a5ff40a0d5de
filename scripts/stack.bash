# Shared by scripts/run and scripts/bench (sourced, not run): starts the local PostgreSQL,
# Redis and RabbitMQ, the sandbox and the service, each only where the environment (or a
# .env file) does not point elsewhere, and stops what it started. The caller defines `say`,
# sets `build` (the build folder of its preset) and `run_dir` (a private temporary folder),
# and calls stack_stop from its exit trap.
#
#   stack_read_dotenv                 find the .env the service will load
#   given NAME / default NAME VALUE   NAME set by the environment or .env / set it unless so
#   stack_start_services              PostgreSQL, Redis and RabbitMQ unless all three are given
#   stack_start_sandbox [ARG...]      the sandbox (ARG... before the binary, e.g. taskset -c 4)
#   stack_service_defaults            every service variable the sandbox does not give
#   stack_start_service [ARG...]      the service in the background; sets `api` and waits for
#                                     "/health" (returns 1 when it does not come up)
#   stack_stop                        stops the service, the sandbox and the local services

dotenv_keys=""
dotenv_file=""
services_dir=""
sandbox_pid=""
service_pid=""
api=""

# The service loads the first .env found in the working directory or its parents without
# overriding the environment; a default here must therefore not hide a value from that file.
stack_read_dotenv() {
  local dir=$PWD
  while :; do
    if [ -f "$dir/.env" ]; then
      dotenv_file="$dir/.env"
      dotenv_keys=$(sed -n 's/^[[:space:]]*\(export[[:space:]]\+\)\?\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*=.*/\2/p' "$dir/.env")
      break
    fi
    [ "$dir" = / ] && break
    dir=$(dirname "$dir")
  done
}

given() {  # given NAME: the environment or .env sets NAME
  local name=$1
  [ -n "${!name+x}" ] || grep -qx "$name" <<<"$dotenv_keys"
}
default() {  # default NAME VALUE: set NAME unless the environment or .env gives it
  local name=$1 value=$2
  if ! given "$name"; then
    export "$name=$value"
  fi
}

stack_start_services() {
  if given DATABASE_URL && given REDIS_URL && given INTENT_EXECUTION_AMQP_URL; then
    say "PostgreSQL, Redis and RabbitMQ: using the URLs given"
    return 0
  fi
  say "starting PostgreSQL, Redis and RabbitMQ (scripts/services)"
  services_dir=$(./scripts/services start 2>"$run_dir/services.log" | tail -n 1) || {
    cat "$run_dir/services.log" >&2
    exit 1
  }
  # shellcheck disable=SC1091
  . "$services_dir/env.sh"
  default DATABASE_URL "$PELLAR_TEST_DATABASE_URL"
  default REDIS_URL "$PELLAR_TEST_REDIS_URL"
  default INTENT_EXECUTION_AMQP_URL "$PELLAR_TEST_AMQP_URL"
  say "PostgreSQL, Redis and RabbitMQ are up (their files: $services_dir)"
}

stack_start_sandbox() {
  say "starting the sandbox (test-support/sandbox/default.json)"
  "$@" "$build/test-support/pellar-sandbox" serve --env-file "$run_dir/sandbox.env" >"$run_dir/sandbox.log" 2>&1 &
  sandbox_pid=$!
  local _
  for _ in $(seq 1 300); do
    grep -q '^sandbox: ready' "$run_dir/sandbox.log" 2>/dev/null && break
    kill -0 "$sandbox_pid" 2>/dev/null || { cat "$run_dir/sandbox.log" >&2; exit 1; }
    sleep 0.1
  done
  grep -q '^sandbox: ready' "$run_dir/sandbox.log" || { say "the sandbox did not start"; exit 1; }
  # Each sandbox variable unless the environment or .env points it elsewhere.
  local line name value
  while IFS= read -r line; do
    name=${line#export }
    name=${name%%=*}
    value=${line#*=\'}
    value=${value%\'}
    default "$name" "$value"
  done <"$run_dir/sandbox.env"
}

stack_service_defaults() {
  default API_PORT "8080"
  default MIREL_SWAP_INTERNAL_KEY "local"
  default MAX_ACCOUNTS_TO_QUOTE "64"
  default EVM_BANK_IMPL_CONTRACT_ADDRESS "0x0000000000000000000000000000000000000000"
  default EVM_TRANSFER_TOPIC "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef"
  default EVM_NATIVE_RECEIVED_TOPIC "0x0000000000000000000000000000000000000000000000000000000000000000"
  default EVM_SWAP_AGGREGATOR_API_KEY "local"
  default SUI_KEEPER_KEYPAIR "local"
  default SUI_BANK "0x0"
  default SUI_LIQUIDITY_POOL_PACKAGE_ID "0x0"
  default SUI_ONE_TIME_WITNESS "0x0"
  default VESSOM_KEY "local"
  default INTENT_EXECUTION_EXCHANGE "intent_execution"
  default CHECKPOINT_EVENTS_EXCHANGE "checkpoint_events"
  default SSE_TRACES_BASE_URL "http://127.0.0.1:8909/traces"
  default MULTICHAIN_RECEIVER_TABLE_NAME "multichain_receivers"
  default TARVO_EXPLORER_URL "http://127.0.0.1:8911"
  default DISCORD_ALERT_ROLE_ID "0"
  default SPDLOG_LEVEL "info"
}

stack_start_service() {
  local port=${API_PORT:-}
  if [ -z "$port" ] && [ -n "$dotenv_file" ]; then
    port=$(sed -n 's/^[[:space:]]*\(export[[:space:]]\+\)\?API_PORT[[:space:]]*=[[:space:]]*["'"'"']\?\([0-9]*\).*/\2/p' "$dotenv_file" | tail -n 1)
  fi
  api="http://127.0.0.1:${port:-8080}"
  say "starting the service ($build/pellar-api-service/pellar-api-service)"
  "$@" "$build/pellar-api-service/pellar-api-service" &
  service_pid=$!
  local _
  for _ in $(seq 1 600); do
    curl -fsS "$api/health" >/dev/null 2>&1 && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  curl -fsS "$api/health" >/dev/null 2>&1
}

stack_stop() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  if [ -n "$sandbox_pid" ]; then kill "$sandbox_pid" 2>/dev/null || true; wait "$sandbox_pid" 2>/dev/null || true; fi
  service_pid=""
  sandbox_pid=""
  if [ -n "$services_dir" ]; then
    say "stopping PostgreSQL, Redis and RabbitMQ"
    ./scripts/services stop "$services_dir" >/dev/null 2>&1 || true
    services_dir=""
  fi
}
