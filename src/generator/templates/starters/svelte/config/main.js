import { mount } from 'svelte';
import App from './App.svelte';
import './style.css';

{{nimbaseGlobal}}(function (PLUGIN_ID{{pluginIdType}}) {
  // このプラグインの表示先 (ほかのプラグインと重ならないよう、IDをプラグインIDから作ります)
  const rootId = 'tavik-config-root-' + PLUGIN_ID;

  // プラグインの設定 (必要に応じて使ってください)
  const config = nimbase.plugin.app.getConfig(PLUGIN_ID);
  console.log('プラグインの設定:', config);

  const page = document.getElementById('config-root');
  if (page && !document.getElementById(rootId)) {
    const root = document.createElement('div');
    root.id = rootId;
    page.appendChild(root);
    mount(App, { target: root });
  }
})(nimbase.$PLUGIN_ID);
