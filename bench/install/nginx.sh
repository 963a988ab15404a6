#!/usr/bin/env bash
# start ROOT PORT WORKDIR | stop WORKDIR
# A private nginx on 127.0.0.1 serving ROOT, for the benchmarks only.
set -euo pipefail
case "$1" in
start)
  root=$(realpath "$2"); port=$3; work=$4
  mkdir -p "$work/tmp"
  cat > "$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  default_type application/octet-stream;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $root;
    location / { }
  }
}
CONF
  nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log"
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && exit 0 || sleep 0.1
  done
  echo "nginx did not start" >&2; exit 1 ;;
stop)
  work=$2
  if [[ -f "$work/nginx.pid" ]]; then
    nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" -s stop || true
  fi ;;
esac
