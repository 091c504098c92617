(function () {
  'use strict';
  var handlers = {};
  var configs = __CONFIGS__;
  var state = { shown: [], errors: [] };
  window.nimbaseStandin = state;
  window.addEventListener('error', function (e) { state.errors.push(String(e.message)); });
  window.nimbase = {
    $PLUGIN_ID: null,
    events: {
      on: function (types, handler) {
        [].concat(types).forEach(function (t) { (handlers[t] = handlers[t] || []).push(handler); });
      },
      off: function (types, handler) {
        [].concat(types).forEach(function (t) {
          handlers[t] = (handlers[t] || []).filter(function (h) { return handler !== undefined && h !== handler; });
        });
      }
    },
    app: {
      getId: function () { return 1; },
      getHeaderSpaceElement: function () { return document.getElementById('nimbase-header-space'); }
    },
    plugin: {
      app: {
        getConfig: function (pluginId) {
          return Object.prototype.hasOwnProperty.call(configs, pluginId)
            ? JSON.parse(JSON.stringify(configs[pluginId])) : {};
        }
      }
    }
  };
  // Handlers run one after the other; one that returns a promise is waited for.
  function fire(event) {
    var chain = Promise.resolve(event);
    (handlers[event.type] || []).slice().forEach(function (h) {
      chain = chain.then(function (ev) {
        return Promise.resolve(h(ev)).then(function (r) { return r === undefined ? ev : r; });
      });
    });
    return chain.catch(function (e) { state.errors.push(String((e && e.stack) || e)); });
  }
  window.addEventListener('load', function () {
    var event = __EVENT__;
    fire(event).then(function () {
      state.shown.push(event.type);
      document.documentElement.setAttribute('data-nimbase-shown', event.type);
    });
  });
})();
