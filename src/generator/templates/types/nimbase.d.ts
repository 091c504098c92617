// nimbase のページが用意するグローバル変数 nimbase の型。
// スターターが使う部分だけを型付けしています。ほかの API は必要に応じて追加してください。

interface NimbaseEvent {
  [key: string]: unknown;
}

interface Nimbase {
  $PLUGIN_ID: string;
  events: {
    on(
      type: string | string[],
      handler: (event: NimbaseEvent) => NimbaseEvent | Promise<NimbaseEvent>,
    ): void;
    [key: string]: unknown;
  };
  app: {
    getHeaderSpaceElement(): HTMLElement | null;
    [key: string]: unknown;
  };
  plugin: {
    app: {
      getConfig(pluginId: string): Record<string, string>;
      [key: string]: unknown;
    };
    [key: string]: unknown;
  };
  [key: string]: unknown;
}

declare const nimbase: Nimbase;
