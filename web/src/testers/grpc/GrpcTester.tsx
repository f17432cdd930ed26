import { useEffect, useState } from 'react';
import { ConnectionBar } from './ConnectionBar';
import { connectTarget } from './connection';
import { HistoryPanel } from './HistoryPanel';
import { MetadataEditor, MethodsTree } from './MethodsTree';
import { RequestPane } from './RequestPane';
import { ResponsePane } from './ResponsePane';
import { createGrpcTesterStore, type TestCompletion } from './store';

export interface GrpcTesterProps {
  mode: 'standalone' | 'embedded';
  targetUrl?: string;
  onTestCompleted?: (completion: TestCompletion) => void;
}

export default function GrpcTester({ mode, targetUrl, onTestCompleted }: GrpcTesterProps) {
  const [store] = useState(createGrpcTesterStore);
  // Only the first mount's target counts: later changes of the property are ignored.
  const [initialTarget] = useState(targetUrl);
  useEffect(() => {
    if (mode === 'embedded' && initialTarget) {
      store.getState().setTargetUrl(initialTarget);
      void connectTarget(store);
    }
  }, [mode, initialTarget, store]);

  return (
    <div className="grpc-tester flex h-full min-h-[600px] flex-col" data-mode={mode}>
      <ConnectionBar store={store} />
      <div className="grpc-tester-body flex flex-1">
        <div className="w-64 shrink-0 overflow-auto border-r">
          <MethodsTree store={store} />
          <MetadataEditor store={store} />
          <HistoryPanel store={store} />
        </div>
        <div className="flex flex-1 flex-col">
          <RequestPane store={store} onTestCompleted={onTestCompleted} />
          <ResponsePane store={store} />
        </div>
      </div>
    </div>
  );
}
