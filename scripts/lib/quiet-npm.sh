# shellcheck shell=bash
# npm without its update notice, its funding lines and its audit: quieter
# output, and no request beyond the packages themselves. Sourced by every
# script that runs npm.
export npm_config_update_notifier=false npm_config_fund=false npm_config_audit=false
