// tavik development loader for hot module replacement: runs the modules of
// the local dev server, which swaps them in place when a source changes.
(function () {
  var origin = {{origin}};
  var nimbase = window.nimbase;
  // Given by the page only while this script runs: kept for the modules.
  var pluginId = nimbase.$PLUGIN_ID;
  var events = nimbase.events;
  var subscribe = events.on;

  // The modules arrive after the page's show event may have fired: the last
  // event of each type is kept and handed to handlers registered later.
  var fired = {};
  var showEvents = [
    'app.record.index.show', 'app.record.detail.show', 'app.record.create.show',
    'app.record.edit.show', 'app.record.print.show', 'app.report.show', 'portal.show',
    'space.portal.show', 'mobile.app.record.index.show', 'mobile.app.record.detail.show',
    'mobile.app.record.create.show', 'mobile.app.record.edit.show', 'mobile.app.report.show',
    'mobile.portal.show', 'mobile.space.portal.show'
  ];
  showEvents.forEach(function (type) {
    subscribe.call(events, type, function (event) {
      fired[type] = event;
      return event;
    });
  });
  // Handlers reach the page unchanged, so what they return for later events
  // goes to the page as before.
  events.on = function (types, handler) {
    var result = subscribe.apply(this, arguments);
    [].concat(types).forEach(function (type) {
      if (!Object.prototype.hasOwnProperty.call(fired, type)) return;
      var event = fired[type];
      Promise.resolve()
        .then(function () { return handler(event); })
        .catch(function (error) { console.error('[tavik] ' + type + ' handler failed', error); });
    });
    return result;
  };

  // The plug-in ID is there while a module of the plug-in runs: the entry
  // and every module a hot update brings. Updates may overlap the entry.
  var depth = 0;
  var outside;
  function enter() {
    if (depth++ === 0) outside = nimbase.$PLUGIN_ID;
    nimbase.$PLUGIN_ID = pluginId;
  }
  function leave() {
    if (depth > 0 && --depth === 0) nimbase.$PLUGIN_ID = outside;
  }
  // The page's own scripts (the other plug-ins') run until the document is
  // parsed, each with the ID the page gives it.
  function pageScriptsDone() {
    if (document.readyState !== 'loading') return Promise.resolve();
    return new Promise(function (resolve) {
      document.addEventListener('DOMContentLoaded', resolve, { once: true });
    });
  }

  import(origin + '/@vite/client').then(function (client) {
    var hot = client.createHotContext('/@tavik/loader');
    hot.on('vite:beforeUpdate', enter);
    hot.on('vite:afterUpdate', leave);
  }).catch(function (error) {
    console.error('[tavik] loading the Vite client failed', error);
  });

  var ready = Promise.resolve();
  if ({{reactRefresh}}) {
    // React Fast Refresh's preamble, as Vite puts it into its own pages.
    ready = import(origin + '/@react-refresh').then(function (runtime) {
      runtime.injectIntoGlobalHook(window);
      window.$RefreshReg$ = function () {};
      window.$RefreshSig$ = function () {
        return function (type) { return type; };
      };
    });
  }
  Promise.all([ready, pageScriptsDone()]).then(function () {
    enter();
    return import(origin + {{entry}}).finally(leave);
  }).catch(function (error) {
    console.error('[tavik] loading the modules from the dev server failed', error);
  });
})();
