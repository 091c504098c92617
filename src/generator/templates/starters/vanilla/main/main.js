import './style.css';

{{nimbaseGlobal}}(function (PLUGIN_ID{{pluginIdType}}) {
  // このプラグインの表示先 (ほかのプラグインと重ならないよう、IDをプラグインIDから作ります)
  const rootId = 'tavik-main-root-' + PLUGIN_ID;

  nimbase.events.on(['app.record.index.show', 'app.record.detail.show'], function (event) {
    // プラグインの設定 (必要に応じて使ってください)
    const config = nimbase.plugin.app.getConfig(PLUGIN_ID);
    console.log('プラグインの設定:', config);

    const headerSpace = nimbase.app.getHeaderSpaceElement();
    if (headerSpace && !headerSpace.querySelector('#' + rootId)) {
      const container = document.createElement('div');
      container.id = rootId;
      headerSpace.appendChild(container);
      container.innerHTML = '<h1>Hello from tavik!</h1>';
    }
    return event;
  });
})(nimbase.$PLUGIN_ID);
