export default function App() {
  return (
    <div>
      <h1>プラグイン設定</h1>
      <p>設定画面のコンテンツをここに実装してください</p>
    </div>
  );
}
