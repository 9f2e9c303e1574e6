#!/bin/sh
# A program under test that ends before it opens any window.
echo "exits_at_once: nothing to show" >&2
exit 3
