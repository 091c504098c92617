// Preloaded (NODE_OPTIONS=--require) into a Windows node.exe under wine.
// wine fails a TCP connection whose socket was given keep-alive settings
// while it was still connecting (node reports `connect UNKNOWN`), which is
// what npm's HTTP agent and fetch() do; this applies the settings once the
// socket is connected instead. Real Windows needs none of it.
'use strict';
const net = require('net');

const setKeepAlive = net.Socket.prototype.setKeepAlive;
net.Socket.prototype.setKeepAlive = function (...args) {
  if (this.connecting) {
    this.once('connect', () => setKeepAlive.apply(this, args));
    return this;
  }
  return setKeepAlive.apply(this, args);
};
