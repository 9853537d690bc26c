#!/bin/bash
# The AppStream metainfo of this build: appstreamcli validates it offline, and its screenshot is
# at the address given as KZ_DOCS_URL or absent, never on a made-up host. Skipped (77) without
# appstreamcli (scripts/deps.sh installs appstream).
# Usage: metainfo_test.sh METAINFO KZ_DOCS_URL
set -uo pipefail
metainfo=$1 docs_url=${2%/}
fail() { echo "FAIL: $*"; exit 1; }
command -v appstreamcli >/dev/null || { echo "skipped: appstreamcli is not installed"; exit 77; }
[ -f "$metainfo" ] || fail "no $metainfo"
out=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
! grep -qiE 'https?://[^/<]*example\.(com|org|net)' "$metainfo" || fail "the metainfo points at a placeholder host"
images=$(grep -o '<image[^>]*>[^<]*</image>' "$metainfo")
if [ -z "$docs_url" ]; then
    [ -z "$images" ] && ! grep -q '<screenshots' "$metainfo" || fail "a screenshot without KZ_DOCS_URL: $images"
else
    [ "$images" = "<image type=\"source\">$docs_url/docs/images/window-receiver.png</image>" ] \
        || fail "the screenshot is not under KZ_DOCS_URL ($docs_url): $images"
fi
echo "metainfo valid${docs_url:+, screenshot under $docs_url}"
