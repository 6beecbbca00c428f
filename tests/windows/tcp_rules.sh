# Sourced by wine_netns.sh inside the test's own namespace: connection requests
# to these ports are dropped on the way in, so that an attempt there never
# completes and only the adapter's own bound, or abort(), can end it.
nft -f - <<'RULES'
table ip hw_windows_tcp {
  chain input {
    type filter hook input priority 0;
    ip daddr 127.0.0.1 tcp dport { 2525, 2533 } tcp flags & (syn | ack) == syn drop
    ip daddr 127.0.0.7 tcp dport 2531 tcp flags & (syn | ack) == syn drop
  }
}
RULES
