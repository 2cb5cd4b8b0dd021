import { describe, expect, it } from "vitest";
import { nextFocus } from "./focus";

describe("nextFocus", () => {
  const items = ["name", "cancel", "continue"];
  it.each<[string, unknown, boolean, string | null]>([
    ["Tab on the last control goes round to the first", "continue", false, "name"],
    ["Shift+Tab on the first goes round to the last", "name", true, "continue"],
    ["Tab in the middle is left to the browser", "cancel", false, null],
    ["Shift+Tab in the middle is left to the browser", "cancel", true, null],
    ["Tab from outside the dialog enters at the first", "the page", false, "name"],
    ["Shift+Tab from outside enters at the last", "the page", true, "continue"],
  ])("%s", (_label, active, backwards, expected) => {
    expect(nextFocus(items, active, backwards)).toBe(expected);
  });

  it("leaves a dialog without controls to the browser", () => {
    expect(nextFocus([], "anything", false)).toBeNull();
  });
});
