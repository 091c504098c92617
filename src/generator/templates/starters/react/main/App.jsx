export default function App() {
  return (
    <div className="tavik-main-root">
      <h1>Hello from tavik!</h1>
    </div>
  );
}
