-- Loaded by bench/compare.sh with wrk -s: after wrk's own summary, one line with the
-- figures the script reads, in fixed units (latencies in microseconds).
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "COMPARE requests=%d duration_us=%d socket_errors=%d status_errors=%d p50_us=%.0f p99_us=%.0f\n",
    summary.requests, summary.duration, e.connect + e.read + e.write + e.timeout, e.status,
    latency:percentile(50), latency:percentile(99)))
end
