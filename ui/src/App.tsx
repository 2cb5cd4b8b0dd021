import "./App.css";
import { hasBridge } from "./lib/commands";
import { NotInAppPage } from "./components/NotInAppPage";
import { AppView } from "./components/AppView";

export default function App() {
  return hasBridge() ? <AppView /> : <NotInAppPage />;
}
