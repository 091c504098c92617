// tavik development loader: runs the current code of the local dev server.
(function () {
  var origin = {{origin}};
  var t = Date.now();
  try {
    var request = new XMLHttpRequest();
    request.open('GET', origin + '/{{entry}}.js?t=' + t, false);
    request.send(null);
    if (request.status === 200) {
      (0, eval)(request.responseText);
    } else {
      console.error('[tavik] dev server answered ' + request.status);
    }
  } catch (error) {
    console.error('[tavik] loading from the dev server failed', error);
  }
  var client = document.createElement('script');
  client.type = 'module';
  client.src = origin + '/@vite/client';
  document.head.appendChild(client);
})();
